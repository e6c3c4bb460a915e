// The host a views plug-in's widget reads and changes the library through; one
// per plug-in view page, kept alive by the plug-in's widget. Its settings live in
// the "views" domain.
#pragma once

#include <memory>

#include "plugins/StandardHostInterface.h"
#include "plugins/ViewInterfaces.h"

class LibraryViewHost : public PluginsStandardHostInterface, public VespViewsHostInterface {
public:
    // Null, with a critical, without a pluggable.
    static std::shared_ptr<LibraryViewHost> create(const std::shared_ptr<VespPluggable> &pluggable);
    ~LibraryViewHost() override;

    // Shows the photo on the library window's photo page; leaving that page
    // returns to the page that was current.
    void open_photo(int64_t photo_id) override;

private:
    explicit LibraryViewHost(const std::shared_ptr<VespPluggable> &pluggable);
};
