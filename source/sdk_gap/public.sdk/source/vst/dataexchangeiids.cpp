// Interface IDs of the data-exchange interfaces, for an SDK copy that does not declare them (a
// complete SDK defines them in its own sources).
#include "pluginterfaces/vst/ivstdataexchange.h"

namespace Steinberg {
namespace Vst {

DEF_CLASS_IID(IDataExchangeHandler)
DEF_CLASS_IID(IDataExchangeReceiver)

} // namespace Vst
} // namespace Steinberg
