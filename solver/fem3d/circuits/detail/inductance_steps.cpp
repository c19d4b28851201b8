#include "circuits/detail/inductance_steps.h"

#include "Fem3d_Sys.h"
#include "ISolverProgress.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Circuit_Port.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "circuits/detail/extraction_common.h"
#include "detail/error_codes.h"

#include <algorithm>

namespace voluna::detail {

void prepare_inductance_extraction(Fem3d_Sys* sys, bool both)
{
    sys->port_extraction = 0;
    if (sys->problem_type != 2)
        throw yException3D(kProblemType, kIncompatibleCode,
                           "Inductance extraction: problem type %d is not magnetostatic", sys->problem_type);
    if (!sys->formulation_switched) {
        sys->switched_formu();
        sys->formulation_switched = true;
    }
    if (sys->formulation != 1 && !(both && sys->formulation == 2))
        not_available("inductance extraction in the magnetostatic scalar potential");
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(kInputErrorType, kMissingInputCode,
                           "Inductance extraction: the system has no solution record");
}

int count_ports(const Fem3d_Sys* sys)
{
    int n = 0;
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next)
        ++n;
    return n;
}

int solution_count(const Fem3d_Sys* sys)
{
    int n = 0;
    for (const fem3d_Solution* s = sys->solution_list ? sys->solution_list->head : nullptr; s; s = s->next)
        ++n;
    return std::max(n, 1);
}

bool report(Fem3d_Sys* sys, int position)
{
    if (sys->context == nullptr || sys->progress == nullptr)
        return false;
    sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

void require_first_side(const fem_Circuit_Port* p)
{
    if (p->count_0 < 1 || p->pid_0 == nullptr)
        throw yException3D(kModelRecordType, kModelRecordCode,
                           "Inductance extraction: port \"%s\" has no panel on its first side",
                           p->name ? p->name : "");
}

bool has_second_side(const fem_Circuit_Port* p)
{
    return p->count_1 > 0 && p->pid_1 != nullptr && p->pid_1[0] != -1;
}

KeptSetting::KeptSetting(Fem3d_Sys* s) : sys(s), problem_type(s->problem_type), formulation(s->formulation) {}

KeptSetting::~KeptSetting()
{
    sys->problem_type = problem_type;
    sys->formulation = formulation;
}

} // namespace voluna::detail
