#include "TraceConsumerKit.h"

namespace trace_consumers {

void MoreConsumerRows(std::vector<TRow>&) {}

}  // namespace trace_consumers
