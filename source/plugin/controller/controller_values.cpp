// The host's parameter values and their text. Ids are 1000 + index; every other id is invalid and
// maps to index 57, which every conversion refuses. Setting a value from the host reaches only the
// model and the SDK parameter object: the host already knows it, and the processor gets it from the
// host's own parameter stream.
#include "parameters/value_mapping.h"
#include "parameters/value_text.h"
#include "plugin/controller/controller.h"
#include "plugin/controller/controller_text.h"

namespace orq::qelm {

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API Controller::getParamStringByValue(ParamID id, ParamValue normalized,
                                                     String128 out) {
  if (out == nullptr) return kInvalidArgument;
  const std::size_t index = parameter_index_from_id(id);
  float raw = 0.0f;
  if (!normalized_to_raw(index, normalized, raw)) return kInvalidArgument;
  copyToString128(format_raw_value(index, raw), out);
  return kResultOk;
}

tresult PLUGIN_API Controller::getParamValueByString(ParamID id, TChar* text,
                                                     ParamValue& normalized) {
  if (text == nullptr) return kInvalidArgument;
  const std::size_t index = parameter_index_from_id(id);
  float raw = 0.0f;
  double mapped = 0.0;
  if (!parse_raw_value(index, readHostText(text), raw) || !raw_to_normalized(index, raw, mapped)) {
    return kResultFalse;
  }
  normalized = mapped;
  return kResultOk;
}

// The host's plain value is the normalized value; real units appear only in text.
ParamValue PLUGIN_API Controller::normalizedParamToPlain(ParamID id, ParamValue normalized) {
  return parameter_index_from_id(id) < kParameterCount ? normalized : 0.0;
}

ParamValue PLUGIN_API Controller::plainParamToNormalized(ParamID id, ParamValue plain) {
  return parameter_index_from_id(id) < kParameterCount ? plain : 0.0;
}

ParamValue PLUGIN_API Controller::getParamNormalized(ParamID id) {
  return model.getNormalized(parameter_index_from_id(id));
}

tresult PLUGIN_API Controller::setParamNormalized(ParamID id, ParamValue value) {
  const std::size_t index = parameter_index_from_id(id);
  if (!model.setNormalized(index, value)) return kInvalidArgument;
  // The model snaps discrete values: the SDK object shows what the model holds.
  setSdkParameter(index, model.getNormalized(index));
  return kResultOk;
}

}  // namespace orq::qelm
