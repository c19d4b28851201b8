// Members of the model whose meshing, remeshing, export and kernel layers
// this build does not have: each refuses with yExceptionGeo rather than
// answering as if it had done the work.
#include "GModel.h"

#include "yExceptionGeo.h"

inline namespace shapel {

namespace {
constexpr int kGeoType = 6;
constexpr int kUnavailableCode = 0;
constexpr const char* kUnavailable = "GModel::%s is not available in this build";

[[noreturn]] void refuse(const char* what) { throw yExceptionGeo(kGeoType, kUnavailableCode, kUnavailable, what); }
}  // namespace

int GModel::setup_fem_model(geo2d_Model*) { refuse("setup_fem_model"); }
int GModel::meshDeformation(GModel*) { refuse("meshDeformation"); }

}  // namespace shapel
