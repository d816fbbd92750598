/*
 * Plays one movie from open to close and carries it over the loss of the display device in
 * between. OpenSub takes the stream first, because its size fixes the panel's surface, and
 * registers the display listener once both exist; Close undoes all of it. A frame flows from the
 * stream's sample through Draw into movieSurface_, which the panel shows. TakeResult ends the
 * movie for both polling calls. DDrawNotify uses file_, suspended_ and resumeTime_ to drop the
 * stream and the surface and make them again.
 */
#include "devices/Dshow.h"

#include <string_view>

#include "devices/Displayhost.h"
#include "devices/Luddraw.h"
#include "foundation/Rvmemman.h"
#include "widgets/Lurgbpanel.h"

namespace {

RvPixFormat SampleFormatOf(const platform::MovieStream& s) {
  return s.Format() == platform::MoviePixelFormat::Bgr24 ? pf24_888 : pf32_888;
}

}  // namespace

TDShowStat::TDShowStat() = default;

// Close also takes the listener, which is bound to this object, off the host's list.
TDShowStat::~TDShowStat() {
  Close();
}

// Builds an equal callback on each call; the host removes by object and method, so the one added
// need not be kept.
RvDDrawNotifyEvent TDShowStat::Listener() {
  return RvMethodCallback2<TDShowStat, void, DirectX::TDDraw*, int>(this, &TDShowStat::DDrawNotify);
}

// ------------------------------------------------------------------ stream

bool TDShowStat::StreamOpen(const RvString& file, std::uint8_t format) {
  platform::MovieOptions options;
  switch (format) {
    case kFormatOwn:
    case kFormat32:
      options.format = platform::MoviePixelFormat::Bgr0;
      break;
    case kFormat24:
      options.format = platform::MoviePixelFormat::Bgr24;
      break;
    // Also catches the 0xFF that SampleFormat gives when there is no host.
    default:
      return false;
  }
  // The stream either comes whole or not at all, so a failure holds nothing.
  stream_ = platform::MovieStream::Open(
      "", std::string_view(file.c_str(), static_cast<std::size_t>(file.Length())), options);
  if (!stream_) return false;
  // The sample rectangle is the whole frame.
  width_ = stream_->Width();
  height_ = stream_->Height();
  return true;
}

void TDShowStat::StreamStop() {
  if (stream_ && stream_->IsRunning()) stream_->Stop();
  playing_ = false;
}

void TDShowStat::StreamRelease() {
  if (!stream_) return;
  stream_->Close();
  stream_.reset();
}

// ------------------------------------------------------------- the surface

std::uint8_t TDShowStat::SampleFormat() const {
  if (panel_ == nullptr) return kFormatOwn;
  TDisplayHost* host = DisplayHost();
  return host != nullptr ? static_cast<std::uint8_t>(host->GameDepth()) : 0xFF;
}

bool TDShowStat::AttachMovieSurface(DirectX::TDDraw* device) {
  TDisplayHost* host = DisplayHost();
  if (device == nullptr || host == nullptr || panel_ == nullptr) return false;
  const bool deep = host->GameDepth() == bd32;
  DirectX::TDSurface* s =
      device->CreateSurface(deep ? bd32 : bd24, deep ? pf32_888 : pf24_888, width_, height_, false);
  if (s == nullptr) return false;
  movieSurface_ = s;
  // Remembered so that DeleteMovieSurface goes through the same manager even if MemMan has changed
  // by then.
  surfaceManager_ = MemMan;
  if (surfaceManager_ != nullptr) surfaceManager_->AddPtr(s);
  panel_->SetSizeX(width_);
  panel_->SetSizeY(height_);
  panel_->SetImage(s);
  panel_->SetMaskMode(mmOpaque);
  return true;
}

void TDShowStat::DeleteMovieSurface() {
  if (movieSurface_ == nullptr) return;
  // Never leave a panel pointing at a surface that is going.
  if (panel_ != nullptr && panel_->GetImage() == movieSurface_) panel_->SetImage(nullptr);
  DirectX::TDSurface* s = movieSurface_;
  movieSurface_ = nullptr;
  if (surfaceManager_ != nullptr) {
    RvMemDelete(surfaceManager_, s);
  } else {
    delete s;
  }
  surfaceManager_ = nullptr;
}

// ------------------------------------------------------------ open, close

bool TDShowStat::Open(const RvString& file, TLuRGBPanel* panel, bool paused) {
  return OpenSub(file, panel, paused);
}

bool TDShowStat::Open(const RvString& file, bool paused) {
  return OpenSub(file, nullptr, paused);
}

bool TDShowStat::OpenSub(const RvString& file, TLuRGBPanel* panel, bool paused) {
  // Whatever is left of an earlier movie goes, also a listener or a panel
  // kept after a failed reopening.
  Close();
  TDisplayHost* host = DisplayHost();
  if (host == nullptr) return false;
  panel_ = panel;
  if (!StreamOpen(file, SampleFormat())) {
    panel_ = nullptr;
    return false;
  }
  if (panel_ != nullptr && !AttachMovieSurface(host->DisplayDevice())) {
    StreamRelease();
    panel_ = nullptr;
    return false;
  }
  // No failure return follows, so the listener needs no undoing here. The name is kept for the
  // reopening in DDrawNotify.
  file_ = file;
  host->AddDisplayListener(Listener());
  listenerHost_ = host;
  playing_ = false;
  ended_ = false;
  suspended_ = false;
  resumeTime_ = -1;
  if (!paused) PlayFrom(0);
  return true;
}

void TDShowStat::Close() {
  // A host that has gone (uninstalled itself) took its list with it.
  if (listenerHost_ != nullptr && listenerHost_ == DisplayHost()) {
    listenerHost_->RemoveDisplayListener(Listener());
  }
  listenerHost_ = nullptr;
  DeleteMovieSurface();
  if (panel_ != nullptr) {
    panel_->SetImage(nullptr);
    panel_->SetMaskMode(mmOpaque);
    panel_ = nullptr;
  }
  StreamRelease();
  playing_ = false;
  ended_ = false;
  suspended_ = false;
  resumeTime_ = -1;
}

// ------------------------------------------------------------------ playing

void TDShowStat::Play() {
  if (IsOpen()) PlayFrom(0);
}

// Seeks before running, then waits for the first frame. Pending means the wait ran out: the movie
// plays on and the frame is picked up by later polling. Other answers stop the stream but leave it
// open.
void TDShowStat::PlayFrom(STREAM_TIME t) {
  if (!IsOpen()) return;
  playing_ = true;
  ended_ = false;
  stream_->Seek(t);
  stream_->Run();
  const platform::MovieResult r = stream_->Update(true, platform::kMovieFirstFrameWait);
  if (r == platform::MovieResult::Ready || r == platform::MovieResult::Pending) {
    if (panel_ != nullptr) DrawPanel();
  } else {
    StreamStop();
  }
}

void TDShowStat::Stop() {
  if (IsOpen()) StreamStop();
}

bool TDShowStat::Update() {
  return IsOpen() && TakeResult(stream_->Update(false));
}

bool TDShowStat::IsFrameReady() {
  return IsOpen() && TakeResult(stream_->CompletionStatus());
}

// Pending changes nothing, so the caller just asks again; what is neither Ready nor Pending ends
// the movie, which stays open with IsEnd true.
bool TDShowStat::TakeResult(platform::MovieResult r) {
  if (r == platform::MovieResult::Ready) return true;
  if (r != platform::MovieResult::Pending) {
    ended_ = true;
    StreamStop();
  }
  return false;
}

// ------------------------------------------------------------------ drawing

bool TDShowStat::DrawPanel() {
  if (!IsOpen()) return false;
  if (panel_ == nullptr || movieSurface_ == nullptr) return true;
  Draw(movieSurface_, 0, 0);
  panel_->SetModify();
  return true;
}

bool TDShowStat::Draw(DirectX::TDSurface* dst, int x, int y) {
  if (!IsOpen() || dst == nullptr) return false;
  const std::uint8_t* pixels = stream_->SamplePixels();
  if (pixels == nullptr) return false;
  return dst->LuConvert(x, y, width_, height_, pixels, SampleFormatOf(*stream_),
                        stream_->SamplePitch());
}

// --------------------------------------------------------- display changes

void TDShowStat::DDrawNotify(DirectX::TDDraw* device, int code) {
  if (device == nullptr) return;
  if (code == 1) {
    if (!IsOpen()) return;
    // Tells code 0 that there was a movie to bring back; without it a closed player would try to
    // open an old file_.
    suspended_ = true;
    if (stream_->IsRunning()) {
      // Read while the stream exists. A movie at 5 s resumes at 50000000, in 100 ns units; one
      // that was not running keeps -1 and is reopened without playing.
      resumeTime_ = stream_->GetTime();
      stream_->Stop();
    } else {
      resumeTime_ = -1;
    }
    // Deleted while the device it was made on still exists.
    DeleteMovieSurface();
    StreamRelease();
  } else if (code == 0) {
    if (!suspended_) return;
    suspended_ = false;
    if (!StreamOpen(file_, SampleFormat())) {
      AbandonReopen();
      return;
    }
    if (panel_ != nullptr && !AttachMovieSurface(device)) {
      AbandonReopen();
      return;
    }
    if (resumeTime_ >= 0) PlayFrom(resumeTime_);
  }
}

// The listener stays registered, but both codes then return early: the stream is gone and
// suspended_ is already false. panel_ is kept so that Close can still give it back.
void TDShowStat::AbandonReopen() {
  StreamRelease();
  DeleteMovieSurface();
  if (panel_ != nullptr) panel_->SetImage(nullptr);
  playing_ = false;
  ended_ = true;
  resumeTime_ = -1;
}

bool TDShowStat::WaitCaughtUpForTesting(std::chrono::milliseconds timeout) {
  return !IsOpen() || stream_->WaitCaughtUpForTesting(timeout);
}
