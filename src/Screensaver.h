// Keeps the desktop's screensaver from starting while the slideshow plays.
//
// The screensaver service is not reached yet: this client connects to nothing,
// and inhibiting and releasing only log that.
#pragma once

#include <memory>
#include <string>

class Screensaver {
public:
    static std::shared_ptr<Screensaver> create();
    virtual ~Screensaver();

    // Asks the screensaver to stay inactive (nothing happens while not connected).
    virtual void inhibit(const std::string &reason);
    // Releases what inhibit asked for, if anything.
    virtual void uninhibit();

protected:
    Screensaver() = default;
};
