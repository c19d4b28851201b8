// The two table requests of the post-processing interpreter, run inside
// CFem2dRunWrapper::OperateProcess on its selection: "Table" (global
// quantities against one parameter's samples, through creat_table) and
// "DataTable" (one field quantity at the probe points of a file).
#pragma once

#include <nlohmann/json_fwd.hpp>

class CFem2dRunWrapper;
namespace KOR {
class FieldQuantityValue;
}

namespace planix_detail {

struct PostRequest;

// Builds and writes the parameter table of a "Table" request (quantity is
// the object under "Table"). Returns 0, or the status that ends the
// request: 1053002 for a "columns" length other than "num_col", 1 when no
// solution forms a row.
int table_request(CFem2dRunWrapper& wrapper, const nlohmann::json& quantity, const PostRequest& request,
                  KOR::FieldQuantityValue& record);

// Evaluates the request's quantity at the probe points and writes
// "table_<name>_POST<entry>.txt". Returns 0 when the table was written, 1
// when there is no solution, no probe point or the name is not a probe
// quantity (nothing is written then).
int data_table_request(CFem2dRunWrapper& wrapper, const PostRequest& request);

}  // namespace planix_detail
