#include "plugins/CoreInterfaces.h"

int vesp_negotiate_interfaces(int lowest, int highest, int wanted) {
    return lowest <= wanted && wanted <= highest ? wanted : VESP_NO_VERSION;
}

void VespPluggableInfo::destroy() {
    *this = VespPluggableInfo();
}

// The one home of each class's virtual table and type information.
VespModule::~VespModule() = default;
VespPluggable::~VespPluggable() = default;
VespConfigurable::~VespConfigurable() = default;
VespHostInterface::~VespHostInterface() = default;
