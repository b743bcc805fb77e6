// Every model, in the order the module lists its classes.
#pragma once

#include "motorbus/servo/dynamixel/ax.hpp"
#include "motorbus/servo/dynamixel/xl330.hpp"
#include "motorbus/servo/feetech/sm40bl.hpp"

namespace motorbus {

inline constexpr const Model* kModels[] = {
    &kAx,
    &kXl330,
    &kSm40Bl,
};

}  // namespace motorbus
