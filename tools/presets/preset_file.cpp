/*
 * Builds a preset file wholly in memory. The state is encoded into two separate streams, which are
 * rewound and packed by the SDK's savePreset, together with a short XML description, into a third
 * stream. The caller's vector is filled from that stream as the last step, once everything before
 * it has succeeded.
 */
#include "preset_file.h"

#include "parameters/state_stream.h"
#include "plugin/plugin_ids.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

namespace orq::presets {
namespace {

using Steinberg::IPtr;
using Steinberg::MemoryStream;
using Steinberg::owned;

// Preset names are plain (letters, digits, spaces, '-', '(' and ')'): nothing to escape.
std::string meta_info(const std::string& name) {
  const auto attribute = [](const char* id, const std::string& value) {
    return "\t<Attr id=\"" + std::string(id) + "\" value=\"" + value +
           "\" type=\"string\" flags=\"writeProtected\"/>\n";
  };
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n" +
         attribute("MediaType", "VstPreset") +
         attribute("PlugInName", qelm::kProcessorName) +
         attribute("PlugInCategory", qelm::kProcessorSubCategories) + attribute("Name", name) +
         "</MetaInfo>\n";
}

}  // namespace

bool vstpreset_bytes(const qelm::RawState& state, const std::string& name,
                     std::vector<char>& out) {
  // owned takes over the reference that new creates, so the streams are released on the early
  // returns too.
  IPtr<MemoryStream> component = owned(new MemoryStream());
  IPtr<MemoryStream> controller = owned(new MemoryStream());
  if (!qelm::encode_state(component, state) || !qelm::encode_state(controller, state)) {
    return false;
  }
  // Encoding leaves each stream at its end, and savePreset copies from the current position:
  // without the rewind it would find nothing to read.
  component->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
  controller->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
  IPtr<MemoryStream> file = owned(new MemoryStream());
  const std::string xml = meta_info(name);
  const auto xml_size = static_cast<Steinberg::int32>(xml.size());
  if (!Steinberg::Vst::PresetFile::savePreset(file, qelm::kProcessorUID, component, controller,
                                              xml.c_str(), xml_size)) {
    return false;
  }
  // The pointer belongs to the stream, so the bytes are copied before file is released on return.
  const char* data = file->getData();
  out.assign(data, data + file->getSize());
  return true;
}

}  // namespace orq::presets
