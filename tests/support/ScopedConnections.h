// Signal connections a test makes to objects that outlive it (the singletons, the
// process-wide collections): kept here, they are broken when the holder goes, so
// that no later test of the process calls into this one's ended fixture.
#pragma once

#include <sigc++/connection.h>

#include <vector>

namespace orvtest {

class ScopedConnections {
public:
    ScopedConnections() = default;
    ScopedConnections(const ScopedConnections &) = delete;
    ScopedConnections &operator=(const ScopedConnections &) = delete;
    ~ScopedConnections() { disconnect(); }

    ScopedConnections &operator+=(sigc::connection connection) {
        connections_.push_back(connection);
        return *this;
    }
    void disconnect() {
        for (sigc::connection &connection : connections_)
            connection.disconnect();
        connections_.clear();
    }

private:
    std::vector<sigc::connection> connections_;
};

} // namespace orvtest
