# The whole set-up on a fresh Debian 12 machine:
#   make test   install what is missing, build (release and sanitizer), run every test
#   make run    install what is missing, build the release, run the program's main job
BUILD  ?= build
JOBS   ?= $(shell nproc 2>/dev/null || echo 4)
FUZZ_SECONDS ?= 30

RELEASE := $(BUILD)/release
ASAN    := $(BUILD)/asan
FUZZ    := $(BUILD)/fuzz

.PHONY: all deps release asan test test-release test-asan bench-smoke fuzz-build fuzz run clean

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

# A few iterations of every benchmark, so that they keep compiling and running.
bench-smoke: release
	@set -e; for b in $(RELEASE)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  echo "== $$b"; \
	  "$$b" --benchmark_min_time=0.001 --benchmark_repetitions=1 >/dev/null; \
	done

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Debug -DVN_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)

# Each fuzz target for a bounded time, side by side; new crashes land in build/fuzz/crashes.
fuzz: fuzz-build
	@mkdir -p $(FUZZ)/crashes
	@set -e; pids=""; for f in $(FUZZ)/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); corpus=fuzz/corpus/$${name#fuzz_}; \
	  mkdir -p $(FUZZ)/work/$$name; \
	  echo "== $$name for $(FUZZ_SECONDS)s"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ)/crashes/$$name- $(FUZZ)/work/$$name $$( [ -d $$corpus ] && echo $$corpus ) \
	    >$(FUZZ)/$$name.log 2>&1 & pids="$$pids $$!"; \
	done; status=0; for p in $$pids; do wait $$p || status=1; done; \
	if [ $$status -ne 0 ]; then tail -n 40 $(FUZZ)/*.log; exit 1; fi

test: test-release test-asan bench-smoke fuzz

run: release
	@if [ -x $(RELEASE)/tools/paktool ]; then $(RELEASE)/tools/paktool --help; \
	else echo "The game program is not built yet; 'make test' builds and checks the libraries."; fi

clean:
	rm -rf $(BUILD)
