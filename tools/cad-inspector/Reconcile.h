// Reconciliation of an assembly manifest with a topology inventory: every
// placed body instance of the assembly matched to the inventory's domains
// (volumes in 3-D, faces in 2-D), its faces, curves and points to the
// inventory's entities, written as a topology links document.
#pragma once

#include "Error.h"
#include "Inventory.h"
#include "JsonValue.h"

#include <string>

namespace ombrelix::inspector {

// The relative tolerance of a match: lengths within kMatchTolerance times
// the inventory model's diagonal D, areas within that times D, volumes
// within that times D squared.
inline constexpr double kMatchTolerance = 1e-6;

// The links document of the assembly manifest's text against the
// inventory; identity is the inventory document's "identity" object (or null).
kor::Result<kor::json::Value> reconcile(const std::string& assemblyManifest,
                                        const Inventory& inventory,
                                        const kor::json::Value& identity);

} // namespace ombrelix::inspector
