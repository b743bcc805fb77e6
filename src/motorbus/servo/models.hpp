// Every model, in the order the module lists its classes.
#pragma once

#include "motorbus/servo/dynamixel/ax.hpp"
#include "motorbus/servo/dynamixel/mx.hpp"
#include "motorbus/servo/dynamixel/xl320.hpp"
#include "motorbus/servo/dynamixel/xl330.hpp"
#include "motorbus/servo/dynamixel/xl430.hpp"
#include "motorbus/servo/feetech/scs0009.hpp"
#include "motorbus/servo/feetech/sm40bl.hpp"
#include "motorbus/servo/feetech/sts3025bl.hpp"
#include "motorbus/servo/feetech/sts3215.hpp"
#include "motorbus/servo/tarvix/tarvix2d_brizel.hpp"
#include "motorbus/servo/tarvix/tarvix2d_foc.hpp"
#include "motorbus/servo/tarvix/tarvix3d_brizel.hpp"
#include "motorbus/servo/tarvix/tarvix3d_foc.hpp"

namespace motorbus {

// Each Model is an inline constexpr variable, so these addresses point to the same objects in
// every translation unit. The order here does not follow the include order: kScs0009 comes after
// the STS models, though its header is included before theirs.
inline constexpr const Model* kModels[] = {
    &kAx,
    &kMx,
    &kXl320,
    &kXl330,
    &kXl430,
    &kSm40Bl,
    &kSts3025Bl,
    &kSts3215,
    &kScs0009,
    &kTarvix2dBrizel,
    &kTarvix2dFoc,
    &kTarvix3dBrizel,
    &kTarvix3dFoc,
};

}  // namespace motorbus
