# The whole set-up on a fresh Debian 12 machine:
#   make test   install what is missing, build (release and sanitizer), run every test
#   make run    install what is missing, build the release and the demo game, play it
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 4)
FUZZ_SECONDS ?= 30

RELEASE := $(BUILD)/release
ASAN    := $(BUILD)/asan
FUZZ    := $(BUILD)/fuzz

.PHONY: all deps release asan test test-release test-asan check-deps bench-smoke fuzz-build fuzz run clean

all: release

deps:
	@bash tools/install-deps

release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Sanitize -DVN_BENCH=OFF
	cmake --build $(ASAN) -j $(JOBS)

test-release: release
	ctest --test-dir $(RELEASE) --output-on-failure -j $(JOBS)

test-asan: asan
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# Every header and library the three builds use comes from a package that
# tools/install-deps lists, so a fresh machine gets them all.
check-deps: release asan fuzz-build
	@bash tools/check-deps $(RELEASE) $(ASAN) $(FUZZ)

# A few iterations of every benchmark, so that they keep compiling and
# running; a benchmark that reports an error fails it.
bench-smoke: release
	@bash tools/bench-smoke $(RELEASE)/bench

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Debug -DVN_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)

# Each fuzz target for a bounded time, side by side: one line per target,
# the logs of failing ones; new crashes land in build/fuzz/crashes.
fuzz: fuzz-build
	@bash tools/fuzz-run $(FUZZ) $(FUZZ_SECONDS)

test: check-deps test-release test-asan bench-smoke fuzz

# The demo game (the `demo` target, part of the release build) in a window.
# Without a display the program could show nothing: say so and fail.
run: release
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display to open the game window on (DISPLAY is not set)." >&2; \
	  echo "  Without a screen, try: xvfb-run -a make run" >&2; \
	  exit 1; \
	fi
	$(RELEASE)/app/veldatrial --data $(RELEASE)/demo -WINDOW

clean:
	rm -rf $(BUILD)
