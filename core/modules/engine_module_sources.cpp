// The engine's own modules register here, in one unit, so that their order (History,
// Identify, Point Cloud) does not depend on the order in which units are linked.
#include "core/modules/module_factory.h"
#include "core/modules/module_history.h"
#include "core/modules/module_identify.h"
#include "core/modules/module_point_cloud.h"

using cModuleSourcecModuleHistory = cModuleSource<cModuleHistory>;
using cModuleSourcecModuleIdentify = cModuleSource<cModuleIdentify>;
using cModuleSourcecModulePointCloud = cModuleSource<cModulePointCloud>;

namespace {
cModuleSourcecModuleHistory gHistorySource;
cModuleSourcecModuleIdentify gIdentifySource;
cModuleSourcecModulePointCloud gPointCloudSource;
}  // namespace

void LinkEngineModules() {}
