/*
 * Holds the bounds, steps, defaults and host-facing texts as one constant array that other code
 * indexes directly. Position is meaning here: row n must carry id 1000 + n, because ids are turned
 * into indices by subtraction, and the saved state stores its values in the same order. Moving or
 * inserting a row would therefore change what hosts and saved states refer to. A row's step must
 * also agree with kIntegralParameterMask, since validation divides by the step of each masked
 * parameter. The last record sits at position kParameterCount, where lookups of unknown indices
 * are sent.
 */
#pragma once
// The descriptor records as compile-time data, shared by the table functions and by the captured
// ranges that are derived from them. Not part of the layer's interface: include parameter_table.h.
#include <array>

#include "parameters/parameter_table.h"

namespace orq::qelm::detail {

// Short name that keeps the rows readable. Rows with flags 0 are not offered for automation: the
// two solo switches, Selected Band and the two offline settings. Host Bypass adds the bypass flag
// to this one. When editing a row, keep its two defaults in step, as they are separate literals:
// Depth has 3 in -18 to 18, so (3 + 18) / 36 = 0.5833333. Frequencies and Qs are not linear: 450
// Hz is stored as about 0.45, where a linear rule would give about 0.02. Selected Band has
// stepCount 0 although its step is 1, so use the mask, not stepCount, to recognise whole-numbered
// parameters.
inline constexpr std::int32_t kAutomate = kParameterCanAutomate;

// 57 records in index order, then the invalid record returned for unknown indices.
inline constexpr std::array<ParameterDescriptor, kParameterCount + 1> kDescriptorTable{{
    // id, title, units, stepCount, flags, minimum, maximum, step, defaultRaw, defaultNormalized
    {1000, "Band Solo On", "", 1, 0, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {1001, "Selected Band", "", 0, 0, -1.0f, 5.0f, 1.0f, -1.0f, 0.0f},
    {1002, "Sidechain Solo On", "", 1, 0, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {1003, "Mode", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {1004, "Depth", "", 0, kAutomate, -18.0f, 18.0f, 0.0f, 3.0f, 0.5833333f},
    {1005, "Sharpness", "", 0, kAutomate, 0.0f, 10.0f, 0.0f, 4.6f, 0.45999998f},
    {1006, "Selectivity", "", 0, kAutomate, 0.0f, 10.0f, 0.0f, 3.6f, 0.35999998f},
    {1007, "Attack", "", 0, kAutomate, 0.0f, 10.0f, 0.0f, 1.0f, 0.1f},
    {1008, "Release", "", 0, kAutomate, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f},
    {1009, "Low Cut On", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1010, "Low Cut Q", "", 0, kAutomate, 0.707f, 10.0f, 0.0f, 0.707f, 0.0f},
    {1011, "Low Cut Freq", "Hz", 0, kAutomate, 20.0f, 20000.0f, 0.0f, 450.0f, 0.45072755f},
    {1012, "Low Cut Balance", "", 0, kAutomate, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f},
    {1013, "Low Cut Slope", "", 3, kAutomate, 0.0f, 3.0f, 1.0f, 1.0f, 0.33333334f},
    {1014, "Band1 On", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1015, "Band1 Freq", "Hz", 0, kAutomate, 20.0f, 20000.0f, 0.0f, 1000.0f, 0.5663234f},
    {1016, "Band1 Sens", "dB", 0, kAutomate, -12.0f, 12.0f, 0.0f, 0.0f, 0.5f},
    {1017, "Band1 Q", "", 0, kAutomate, 0.1f, 10.0f, 0.0f, 1.0f, 0.49999997f},
    {1018, "Band1 Balance", "", 0, kAutomate, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f},
    {1019, "Band1 Mode", "", 5, kAutomate, 0.0f, 5.0f, 1.0f, 1.0f, 0.2f},
    {1020, "Band2 On", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1021, "Band2 Freq", "Hz", 0, kAutomate, 20.0f, 20000.0f, 0.0f, 2500.0f, 0.6989701f},
    {1022, "Band2 Sens", "dB", 0, kAutomate, -12.0f, 12.0f, 0.0f, 0.0f, 0.5f},
    {1023, "Band2 Q", "", 0, kAutomate, 0.1f, 10.0f, 0.0f, 1.0f, 0.49999997f},
    {1024, "Band2 Balance", "", 0, kAutomate, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f},
    {1025, "Band2 Mode", "", 5, kAutomate, 0.0f, 5.0f, 1.0f, 1.0f, 0.2f},
    {1026, "Band3 On", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1027, "Band3 Freq", "Hz", 0, kAutomate, 20.0f, 20000.0f, 0.0f, 5000.0f, 0.79931337f},
    {1028, "Band3 Sens", "dB", 0, kAutomate, -12.0f, 12.0f, 0.0f, 6.0f, 0.75f},
    {1029, "Band3 Q", "", 0, kAutomate, 0.1f, 10.0f, 0.0f, 1.0f, 0.49999997f},
    {1030, "Band3 Balance", "", 0, kAutomate, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f},
    {1031, "Band3 Mode", "", 5, kAutomate, 0.0f, 5.0f, 1.0f, 1.0f, 0.2f},
    {1032, "Band4 On", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1033, "Band4 Freq", "Hz", 0, kAutomate, 20.0f, 20000.0f, 0.0f, 8000.0f, 0.86735344f},
    {1034, "Band4 Sens", "dB", 0, kAutomate, -12.0f, 12.0f, 0.0f, 0.0f, 0.5f},
    {1035, "Band4 Q", "", 0, kAutomate, 0.1f, 10.0f, 0.0f, 1.0f, 0.49999997f},
    {1036, "Band4 Balance", "", 0, kAutomate, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f},
    {1037, "Band4 Mode", "", 5, kAutomate, 0.0f, 5.0f, 1.0f, 1.0f, 0.2f},
    {1038, "High Cut On", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1039, "High Cut Q", "", 0, kAutomate, 0.707f, 10.0f, 0.0f, 0.707f, 0.0f},
    {1040, "High Cut Freq", "Hz", 0, kAutomate, 20.0f, 20000.0f, 0.0f, 16000.0f, 0.96769667f},
    {1041, "High Cut Balance", "", 0, kAutomate, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f},
    {1042, "High Cut Slope", "", 3, kAutomate, 0.0f, 3.0f, 1.0f, 1.0f, 0.33333334f},
    {1043, "Stereo Mode", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {1044, "Stereo Link", "%", 0, kAutomate, 0.0f, 100.0f, 0.0f, 100.0f, 1.0f},
    {1045, "Stereo Balance", "", 0, kAutomate, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f},
    {1046, "Offline Oversample", "", 3, 0, 0.0f, 3.0f, 1.0f, 3.0f, 1.0f},
    {1047, "Offline Resolution", "", 4, 0, 0.0f, 4.0f, 1.0f, 4.0f, 1.0f},
    {1048, "Oversample", "", 2, kAutomate, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f},
    {1049, "Resolution", "", 3, kAutomate, 0.0f, 3.0f, 1.0f, 1.0f, 0.33333334f},
    {1050, "Mix", "%", 0, kAutomate, 0.0f, 100.0f, 0.0f, 100.0f, 1.0f},
    {1051, "Trim", "dB", 0, kAutomate, 0.0f, 18.0f, 0.0f, 0.0f, 0.0f},
    {1052, "Delta", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {1053, "Bypass", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {1054, "Sidechain", "", 1, kAutomate, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {1055, "Input Trim", "dB", 0, kAutomate, -24.0f, 24.0f, 0.0f, 0.0f, 0.5f},
    {1056, "Host Bypass", "", 1, kAutomate | kParameterIsBypass, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    // The invalid record.
    {kInvalidParameterId, "", "", 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
}};

}  // namespace orq::qelm::detail
