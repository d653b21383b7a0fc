// The methods that reconstruct the contrast directly (Born, BIM, CSI, MR-CSI, SOM) by their name,
// on one frequency or hopping through several from low to high: each frequency starts from the
// map that the one below it ended with, as Gauss-Newton hops (Chew and Lin, "A frequency-hopping
// approach for microwave imaging of large inhomogeneous bodies", IEEE Microwave Guided Wave Lett.
// 5, 1995).
#pragma once

#include <optional>
#include <vector>

#include "korvane/methods/contrast_run.h"
#include "korvane/physical_model/physical_inversion.h"
#include "korvane/runs/reconstruct.h"

namespace korvane {

bool isContrastMethod(Method method);

// Whether a contrast method inverts TE data too: CSI and MR-CSI.
bool hasTeForm(Method method);

// Raises korvane::Error, naming the methods that do, for a method that cannot invert TE data:
// Born, BIM, SOM, backpropagation and the linear sampling method.
void requireTeForm(Method method);

// One frequency's measurement (M x V) by one of the contrast methods. Raises korvane::Error,
// naming the method, for a TE model and a method without a TE form.
ContrastResult runContrastMethod(const FieldModel& model, const MatrixXcd& measured,
                                 const ContrastOptions& options, Method method);

// models and fields (M x V each) from the lowest frequency up, each frequency's map carried to the
// next one's mesh where they differ (resampleMaps); options.maxIterations for each
// frequency and options.upperLoss on eps'' at the lowest one. eps'' at frequency f is q times the
// model's lossScale, q being eps'' at the lowest frequency. The iterations are numbered on across
// the frequencies; a stop ends the run at the frequency where it came; onFrequency, when given,
// is called as each frequency's run starts, with its index; noiseLevels, when given, are each
// frequency's in place of the options' noise level. The result's eps holds
// eps' and q, its misfit that of the highest frequency run, its iterations all that ran. Raises
// korvane::Error as the method does, for no frequency or fields of another count, and for Born on
// several frequencies (it is linear and starts from nothing).
ContrastResult hopContrastMethod(const std::vector<FrequencyModel>& models,
                                 const std::vector<MatrixXcd>& fields,
                                 const ContrastOptions& options, Method method,
                                 const std::function<void(std::size_t)>& onFrequency = {},
                                 const std::vector<std::optional<double>>& noiseLevels = {});

// One polarisation's frequencies from the lowest up: each one's model and measured field (M x V).
struct PolarisationFrequencies {
    std::vector<FrequencyModel> models;
    std::vector<MatrixXcd> fields;
};

// The same on the data of several polarisations of one target (TM and TE), at each frequency one
// run of CSI or MR-CSI on all of them together (contrast_source.h), the polarisations' models of
// a frequency on one mesh; the mesh and the loss's scale those of the first polarisation's models.
// Raises korvane::Error as the one polarisation's hop does, for polarisations of other counts of
// frequencies, and for another method with more than one.
ContrastResult hopContrastMethod(const std::vector<PolarisationFrequencies>& polarisations,
                                 const ContrastOptions& options, Method method,
                                 const std::function<void(std::size_t)>& onFrequency = {},
                                 const std::vector<std::optional<double>>& noiseLevels = {});

}  // namespace korvane
