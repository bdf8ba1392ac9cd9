#include "TraceConsumerKit.h"

namespace trace_consumers {

void PaintingRows(std::vector<TRow>&) {}

}  // namespace trace_consumers
