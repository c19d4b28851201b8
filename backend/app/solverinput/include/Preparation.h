// Preparation of a decoded authoring document for the solver, run after the
// document check: scalar permittivity in 3-D electrostatics, diagnostics for
// excitations without numerical evidence, scalar Jz in 2-D eddy-current and
// transient magnetics, and 2-D cylindrical magnets as one Cartesian-valued
// source per region. Steps 1, 3 and 4 change the document in place.
#pragma once

#include "AuthoringDocument.h"
#include "Diagnostic.h"
#include "MeshBinding.h"

#include <utility>
#include <vector>

namespace kor::solverinput {

// Vacuum permeability in H/m, as the magnet conversion uses it (not 4π·1e-7).
inline constexpr double kVacuumPermeability = 1.25663706127e-6;

std::vector<Diagnostic> prepareElectrostaticPermittivity(ParamsAuthoringDocumentV2& document);
// (s, true) when the list is 3 equal numbers or a 3 x 3 tensor s·I.
std::pair<double, bool> isotropicTensorScalar(const std::vector<json::Value>& list);
std::vector<Diagnostic> validateExcitationEvidence(const ParamsAuthoringDocumentV2& document);
std::vector<Diagnostic> prepare2DCurrentDensity(ParamsAuthoringDocumentV2& document);
// Replaces the document's source list, also when it reports errors.
std::vector<Diagnostic> prepare2DCylindricalMagnets(ParamsAuthoringDocumentV2& document,
                                                    const MeshBinding& binding);

} // namespace kor::solverinput
