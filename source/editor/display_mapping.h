#pragma once
// The analyser plot's two warped axes and their inverses. Frequencies map to a position 0...1
// through eleven anchors joined by monotone cubic segments (every octave wider than the one below
// it); levels map through a cubic level curve with seven anchors six decibels apart. Painting, the
// node handles and mouse input all map through these, so a handle is drawn where a click selects
// its values. Pure apart from the anchor table, built once on first use.
#include <array>
#include <string>

namespace orq::qelm::visual {

// The plot rectangle in base units: x 226...1000, y 38...550.
inline constexpr float plotLeft = 226.0f;
inline constexpr float plotTop = 38.0f;
inline constexpr float plotWidth = 774.0f;
inline constexpr float plotHeight = 512.0f;
// The range, top and height every caller passes to reductionY and eqAtY.
inline constexpr double kReductionRange = 18.0;

inline constexpr std::size_t kFrequencyAnchors = 11;

struct FrequencyPresentation {
  std::array<double, kFrequencyAnchors> logFrequency;  // ln(Hz)
  std::array<double, kFrequencyAnchors> position;      // 0...1 along the axis
  std::array<double, kFrequencyAnchors> slope;         // d position / d ln(Hz)
};

// The one table, built on first use (thread-safe) and never changed.
const FrequencyPresentation& frequencyPresentation();

// Position 0...1 of a frequency (clamped to 20...20000 Hz) and its inverse (position clamped
// to 0...1).
double presentationPosition(double hz);
double presentationFrequency(double position);

// Reference offset of a level in dB: 0 dB is 0, larger is lower on screen.
double levelCurve(double u);

// Screen y of a gain reduction in positive dB (negative counts as 0), drawn six times magnified
// against the node grid when range is 18.
float reductionY(double reduction, double range, double top, double height);
// The node level in dB drawn at screen y, found by bisection within -96...96; not clamped.
float eqAtY(double y, double range, double top, double height);

// Screen x of a frequency and y of a node level in the plot.
float frequencyX(double hz);
float levelY(double u);

// The grid: nine frequencies (63 Hz, then 125 Hz doubling to 16 kHz) and seven levels
// (-18...18 dB in steps of 6), with their label texts ("63", "1k", "-18", "0", "18").
inline constexpr std::array<double, 9> gridFrequencies{63.0,   125.0,  250.0,  500.0, 1000.0,
                                                       2000.0, 4000.0, 8000.0, 16000.0};
inline constexpr std::array<double, 7> gridLevels{-18.0, -12.0, -6.0, 0.0, 6.0, 12.0, 18.0};
std::wstring frequencyLabel(double hz);
std::wstring levelLabel(double u);

}  // namespace orq::qelm::visual
