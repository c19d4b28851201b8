// One item of a mesh configuration: what kind of setting it is, which
// entities it names and its value. The member order is the one the geometry
// library reads; texts are Qt strings.
#pragma once

#include <QList>
#include <QString>

namespace KOR {

class yMeshConfigurationItem {
public:
    // One character whose code is the kind: 0 mesh size, 1 curve mesh copy,
    // 2 surface mesh copy, 4 transfinite meshing.
    QString type;
    // The dimension of the named entities plus 1 (1 vertex ... 4 volume).
    int dimension = 0;
    QList<int> firstTags;
    QList<int> secondTags;
    // A number: a size, or the element size of a transfinite block.
    QString value;

    yMeshConfigurationItem();
    yMeshConfigurationItem(const yMeshConfigurationItem& other);
    yMeshConfigurationItem& operator=(const yMeshConfigurationItem& other);
    ~yMeshConfigurationItem();
};

} // namespace KOR
