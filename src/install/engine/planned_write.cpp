#include "install/engine/planned_write.h"

namespace zipmerge {

void add_planned_write(SpaceNeeded& needed, const EntryPlan& plan)
{
    if (plan.refusal || plan.relative_path.empty())
        return;
    if (plan.folder)
        needed.add_folder(plan.relative_path);
    else
        needed.add_file(plan.relative_path, plan.size);
}

}  // namespace zipmerge
