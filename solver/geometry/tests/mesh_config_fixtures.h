// Mesh configurations of the meshing tests, built item by item.
#pragma once

#include "yMeshConfiguration.h"

#include <QChar>

#include <initializer_list>
#include <string>

namespace shapel_test {

// These numbers become character codes, not digits: a transfinite item carries the character with
// code 4, not the text "4".
enum ItemKind { kSizeItem = 0, kCurveCopyItem = 1, kSurfaceCopyItem = 2, kTransfiniteItem = 4 };

// Tags are appended in the order given, so paired lists keep their positions. An empty list
// appends nothing.
inline KOR::yMeshConfigurationItem config_item(int kind, int dimension,
                                               std::initializer_list<int> first,
                                               std::initializer_list<int> second,
                                               const std::string& value)
{
    KOR::yMeshConfigurationItem item;
    item.type = QString(QChar(kind));
    item.dimension = dimension;
    for (int t : first)
        item.firstTags.append(t);
    for (int t : second)
        item.secondTags.append(t);
    item.value = QString::fromStdString(value);
    return item;
}

// Sizes travel as text and are not parsed here, so a test can pass any string. Items are copied in
// order, and without them the configuration holds just the two sizes.
inline KOR::yMeshConfiguration
mesh_config(const std::string& max, const std::string& min,
            std::initializer_list<KOR::yMeshConfigurationItem> items = {})
{
    KOR::yMeshConfiguration c;
    c.maxSize = QString::fromStdString(max);
    c.minSize = QString::fromStdString(min);
    for (const auto& item : items)
        c.items.append(item);
    return c;
}

} // namespace shapel_test
