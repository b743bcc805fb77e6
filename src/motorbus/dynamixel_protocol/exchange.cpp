/*
 * Shape checks that the sync operations run before anything is encoded or the port is touched. The
 * first compares two counts; the second also requires every data entry to have the same length.
 */
#include "motorbus/dynamixel_protocol/exchange.hpp"

namespace motorbus {

// `what` names the list compared with the ids and goes into the message; `a` is the id count, `b`
// the other count.
Status check_sync_lengths(size_t ids, size_t values, const char* what) {
    if (ids != values)
        return Error{.kind = ErrorKind::SyncLengthMismatch,
                     .a = static_cast<int64_t>(ids),
                     .b = static_cast<int64_t>(values),
                     .what = what};
    return {};
}

Status check_sync_write_shape(std::span<const uint8_t> ids, const PerIdBytes& data) {
    if (auto lengths = check_sync_lengths(ids.size(), data.count(), "data"); !lengths) return lengths;
    // Every entry is measured against entry 0, so no entries or one entry always passes. For ids
    // {1, 2} with entries of 2 and 4 bytes, the error carries a=2, b=1, c=4.
    for (size_t i = 1; i < data.count(); ++i) {
        if (data[i].size() != data[0].size())
            return Error{.kind = ErrorKind::SyncEntryLengthMismatch,
                         .a = static_cast<int64_t>(data[0].size()),
                         .b = static_cast<int64_t>(i),
                         .c = static_cast<int64_t>(data[i].size())};
    }
    return {};
}

}  // namespace motorbus
