// A mesh configuration: global size limits, the items, and the base name,
// folder and formats of the files a mesher script saves. The member order is
// the one the geometry library reads; texts are Qt strings.
#pragma once

#include "yMeshConfigurationItem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace KOR {

class yMeshConfiguration {
public:
    QString maxSize; // a number; 0 or not a number: no limit
    QString minSize; // a number; not a number: 0
    QList<yMeshConfigurationItem> items;
    QString name;        // base name of the written files
    QString directory;   // folder of the written files, ending with "/"
    QStringList formats; // "unv", "bdf"
};

} // namespace KOR
