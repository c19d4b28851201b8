// The item's special members, out of line: the geometry library copies and
// destroys items through the layer.
#include "yMeshConfigurationItem.h"

namespace KOR {

yMeshConfigurationItem::yMeshConfigurationItem() = default;
yMeshConfigurationItem::yMeshConfigurationItem(const yMeshConfigurationItem& other) = default;
yMeshConfigurationItem&
yMeshConfigurationItem::operator=(const yMeshConfigurationItem& other) = default;
yMeshConfigurationItem::~yMeshConfigurationItem() = default;

} // namespace KOR
