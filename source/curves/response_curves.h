#pragma once
// Everything the engine and the editor use of the response curves.
#include "curves/curve_generator.h"
#include "curves/curve_types.h"
#include "curves/frequency_axis.h"
#include "curves/magnitude_evaluation.h"
#include "curves/section_design.h"
#include "curves/sensitivity.h"
#include "curves/soft_limit.h"
