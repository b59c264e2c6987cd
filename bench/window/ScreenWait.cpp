// Times what a user sees: does one thing to the X display (presses keys, clicks
// at a point, or starts a program), then reads screen regions until each
// shows something new, and prints the milliseconds that took.
//
//   citemesh-screen-wait [OPTIONS] ACTION REGION... [-- PROGRAM ARGS...]
//
// ACTION is one of
//   --key KEYS     keys pressed together and let go, xdotool's way: ctrl+v, Return
//   --click X,Y    button 1 pressed and let go at X,Y (the pointer goes there first)
//   --run          starts PROGRAM (after --), which goes on running; its
//                  process id is printed
// REGION is X,Y,WxH in screen pixels. A region is done once at least --pixels
// of its pixels differ from what it showed just before the action, and as many
// differ from its commonest colour: an empty pane, or a window of one colour
// still painting itself, is not yet done.
// Options: --pixels N (100), --timeout SECONDS (30), --interval MS between two
// readings (1).
// Prints "ms=TOTAL regions=MS,MS... [pid=PID]"; exits 1 on timeout (after
// printing what it saw), 2 on a usage error.
//
// Reading goes through shared memory (MIT-SHM) when the server offers it:
// copying the picture over the socket would cost the server time the program
// being timed needs.

#include <X11/Xlib.h>
#include <fcntl.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "citemesh-screen-wait: %s\n", why);
  std::fprintf(stderr,
               "usage: citemesh-screen-wait [--pixels N] [--timeout S] [--interval MS] "
               "(--key KEYS | --click X,Y | --run) X,Y,WxH... [-- PROGRAM ARGS...]\n");
  std::exit(2);
}

struct TRegion {
  int X = 0, Y = 0, Width = 0, Height = 0;
  std::vector<std::uint32_t> Before;
  std::optional<double> DoneMs;
};

// One region's pixels, by shared memory or else over the socket.
class TReader {
 public:
  TReader(Display* display, const TRegion& region) : Display_(display) {
    const int screen = DefaultScreen(display);
    if (XShmQueryExtension(display)) {
      Image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                               nullptr, &Shm_, region.Width, region.Height);
      if (Image_ != nullptr) {
        Shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(Image_->bytes_per_line) * Image_->height,
                            IPC_CREAT | 0600);
        Shm_.shmaddr = Image_->data = static_cast<char*>(shmat(Shm_.shmid, nullptr, 0));
        Shm_.readOnly = False;
        if (Shm_.shmid >= 0 && Shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &Shm_)) {
          XSync(display, False);
          // Marked for removal now, so a killed run leaves no segment behind.
          shmctl(Shm_.shmid, IPC_RMID, nullptr);
          UsesShm_ = true;
        } else {
          XDestroyImage(Image_);
          Image_ = nullptr;
        }
      }
    }
  }
  ~TReader() {
    if (UsesShm_) {
      XShmDetach(Display_, &Shm_);
      XDestroyImage(Image_);
      shmdt(Shm_.shmaddr);
    }
  }
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  // The region's pixels, row by row, as 32-bit values.
  void Read(const TRegion& region, std::vector<std::uint32_t>& pixels) {
    const Window root = DefaultRootWindow(Display_);
    XImage* image = Image_;
    if (UsesShm_) {
      if (!XShmGetImage(Display_, root, Image_, region.X, region.Y, AllPlanes)) Usage("cannot read the screen");
    } else {
      image = XGetImage(Display_, root, region.X, region.Y, static_cast<unsigned>(region.Width),
                        static_cast<unsigned>(region.Height), AllPlanes, ZPixmap);
      if (image == nullptr) Usage("cannot read the screen (is the region on it?)");
    }
    pixels.resize(static_cast<std::size_t>(region.Width) * region.Height);
    std::size_t at = 0;
    if (image->bits_per_pixel == 32) {
      for (int y = 0; y < region.Height; ++y, at += static_cast<std::size_t>(region.Width))
        std::memcpy(&pixels[at], image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                    static_cast<std::size_t>(region.Width) * 4);
    } else {
      for (int y = 0; y < region.Height; ++y)
        for (int x = 0; x < region.Width; ++x) pixels[at++] = static_cast<std::uint32_t>(XGetPixel(image, x, y));
    }
    if (!UsesShm_) XDestroyImage(image);
  }

 private:
  Display* Display_;
  XImage* Image_ = nullptr;
  XShmSegmentInfo Shm_{};
  bool UsesShm_ = false;
};

// How many pixels are not of the region's commonest colour: by a majority
// vote, which finds the background of a pane that is mostly background.
std::size_t OffColour(const std::vector<std::uint32_t>& pixels) {
  std::uint32_t candidate = 0;
  std::size_t votes = 0;
  for (const std::uint32_t p : pixels) {
    if (votes == 0) candidate = p;
    votes += p == candidate ? 1 : -1;
  }
  std::size_t off = 0;
  for (const std::uint32_t p : pixels) off += p != candidate;
  return off;
}

std::size_t Changed(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now) {
  std::size_t changed = 0;
  for (std::size_t i = 0; i < now.size(); ++i) changed += before[i] != now[i];
  return changed;
}

int Number(const std::string& text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 1000000) Usage(what);
  return static_cast<int>(value);
}

TRegion ParseRegion(const std::string& text) {
  TRegion region;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d,%d,%dx%d%c", &region.X, &region.Y, &region.Width, &region.Height, &tail) != 4 ||
      region.Width <= 0 || region.Height <= 0)
    Usage(("not a region: " + text).c_str());
  return region;
}

// xdotool's names: ctrl, shift, alt and super stand for the left-hand keys.
KeySym KeyNamed(const std::string& name) {
  if (name == "ctrl") return XK_Control_L;
  if (name == "shift") return XK_Shift_L;
  if (name == "alt") return XK_Alt_L;
  if (name == "super") return XK_Super_L;
  const KeySym sym = XStringToKeysym(name.c_str());
  if (sym == NoSymbol) Usage(("no such key: " + name).c_str());
  return sym;
}

}  // namespace

int main(int argc, char* argv[]) {
  int pixels = 100, timeoutSeconds = 30, intervalMs = 1;
  std::optional<std::string> keys;
  std::optional<std::pair<int, int>> click;
  bool run = false;
  std::vector<TRegion> regions;
  std::vector<char*> program;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage((arg + " needs a value").c_str());
      return argv[++i];
    };
    if (arg == "--") {
      program.assign(argv + i + 1, argv + argc);
      program.push_back(nullptr);
      break;
    }
    if (arg == "--pixels")
      pixels = Number(value(), "--pixels takes a number");
    else if (arg == "--timeout")
      timeoutSeconds = Number(value(), "--timeout takes whole seconds");
    else if (arg == "--interval")
      intervalMs = Number(value(), "--interval takes milliseconds");
    else if (arg == "--key")
      keys = value();
    else if (arg == "--click") {
      int x = 0, y = 0;
      char tail = 0;
      if (std::sscanf(value().c_str(), "%d,%d%c", &x, &y, &tail) != 2) Usage("--click takes X,Y");
      click.emplace(x, y);
    } else if (arg == "--run")
      run = true;
    else if (!arg.empty() && arg[0] == '-')
      Usage(("unknown option " + arg).c_str());
    else
      regions.push_back(ParseRegion(arg));
  }
  if (int(keys.has_value()) + int(click.has_value()) + int(run) != 1) Usage("give one action");
  if (regions.empty()) Usage("give a region to watch");
  if (run != (program.size() > 1)) Usage("--run and a PROGRAM after -- go together");

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Usage("cannot open the display (DISPLAY unset?)");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!run && !XTestQueryExtension(display, &event, &error, &major, &minor)) Usage("the X server has no XTEST");

  std::vector<KeyCode> pressed;
  if (keys) {
    std::string rest = *keys;
    for (std::size_t at = 0;;) {
      const std::size_t plus = rest.find('+', at + 1);
      const KeyCode code = XKeysymToKeycode(display, KeyNamed(rest.substr(at, plus - at)));
      if (code == 0) Usage(("no key on the keyboard for " + rest.substr(at, plus - at)).c_str());
      pressed.push_back(code);
      if (plus == std::string::npos) break;
      at = plus + 1;
    }
  }
  if (click) {
    // The pointer arrives first and the hover look settles before the
    // picture the changes are counted from.
    XTestFakeMotionEvent(display, DefaultScreen(display), click->first, click->second, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  std::vector<std::unique_ptr<TReader>> readers;
  for (TRegion& region : regions) {
    readers.push_back(std::make_unique<TReader>(display, region));
    readers.back()->Read(region, region.Before);
  }

  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  if (keys) {
    for (const KeyCode code : pressed) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = pressed.rbegin(); code != pressed.rend(); ++code)
      XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XFlush(display);
  } else if (click) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
  } else {
    child = fork();
    if (child < 0) Usage("cannot start the program");
    if (child == 0) {
      // Its output is not ours to print, and a reader of ours must not wait
      // for the program to end.
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);
      execvp(program[0], program.data());
      std::fprintf(stderr, "citemesh-screen-wait: cannot run %s: %s\n", program[0], std::strerror(errno));
      _exit(127);
    }
  }

  const auto limit = start + std::chrono::seconds(timeoutSeconds);
  std::vector<std::uint32_t> now;
  std::size_t left = regions.size();
  while (left > 0 && Clock::now() < limit) {
    for (std::size_t r = 0; r < regions.size(); ++r) {
      TRegion& region = regions[r];
      if (region.DoneMs) continue;
      readers[r]->Read(region, now);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (Changed(region.Before, now) >= static_cast<std::size_t>(pixels) &&
          OffColour(now) >= static_cast<std::size_t>(pixels)) {
        region.DoneMs = ms;
        --left;
      }
    }
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "citemesh-screen-wait: %s ended before the screen showed it\n", program[0]);
      child = 0;
      break;
    }
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
  }

  double total = 0;
  std::string each;
  for (const TRegion& region : regions) {
    if (!each.empty()) each += ',';
    each += region.DoneMs ? std::to_string(*region.DoneMs) : std::string("-");
    if (region.DoneMs && *region.DoneMs > total) total = *region.DoneMs;
  }
  std::printf("ms=%s regions=%s", left == 0 ? std::to_string(total).c_str() : "-", each.c_str());
  if (child > 0) std::printf(" pid=%d", static_cast<int>(child));
  std::printf("\n");
  readers.clear();
  XCloseDisplay(display);
  return left == 0 ? 0 : 1;
}
