// Feetech STS3025BL: the SM40BL's control table, register for register.
#pragma once

#include "motorbus/servo/feetech/sm40bl.hpp"

namespace motorbus {

inline constexpr Model kSts3025Bl{"Sts3025BlPyController", Family::Feetech, sm40bl::kRegisters};

}  // namespace motorbus
