// The face a font resolves to: family, weight, style and size. Internal to the graphics
// library (UIFont's resolved form).
#pragma once

#include <string>

namespace gfx::detail {

struct FontSpec {
    std::string family;
    int weight = 400;  // CSS-style: 400 regular, 700 bold
    bool italic = false;
    double size = 12;
};

}  // namespace gfx::detail
