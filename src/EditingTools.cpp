#include "EditingTools.h"

GdkRectangle RedeyeInstance::to_bounds_rect(const RedeyeInstance &instance) {
    GdkRectangle rect;
    rect.x = instance.center.x - instance.radius;
    rect.y = instance.center.y - instance.radius;
    rect.width = instance.radius * 2;
    rect.height = instance.radius * 2;
    return rect;
}

RedeyeInstance RedeyeInstance::from_bounds_rect(const GdkRectangle &rect) {
    RedeyeInstance instance;
    instance.radius = (rect.width + rect.height) / 4;
    instance.center.x = rect.x + instance.radius;
    instance.center.y = rect.y + instance.radius;
    return instance;
}
