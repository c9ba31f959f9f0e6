#pragma once

#include <sys/types.h>
#include <string>

namespace ordalis::test {

// A private X server for the window tests: started when the process has no DISPLAY, so the
// tests always meet a real X server, and stopped with the object.
class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb on a free display with a screen of the size ("WIDTHxHEIGHTxDEPTH") and sets
    // DISPLAY; false with the reason when it failed.
    bool Start(std::string* whyNot, const char* screen = "1600x1200x24");

  private:
    pid_t pid_ = -1;
};

}  // namespace ordalis::test
