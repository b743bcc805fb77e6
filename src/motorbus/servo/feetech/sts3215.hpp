// Feetech STS3215: the SM40BL's control table without its two firmware
// version registers at addresses 0 and 1.
#pragma once

#include <span>

#include "motorbus/servo/feetech/sm40bl.hpp"

namespace motorbus {

namespace sts3215 {
inline constexpr std::span<const Register> kRegisters = std::span(sm40bl::kRegisters).subspan(2);
static_assert(kRegisters.front().name == "model" && kRegisters.front().address == 3);
}  // namespace sts3215

inline constexpr Model kSts3215{"Sts3215PyController", Family::Feetech, sts3215::kRegisters};

}  // namespace motorbus
