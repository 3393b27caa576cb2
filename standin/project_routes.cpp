#include "standin/route_table.h"

namespace standin {

void addProjectRoutes(RouteTable& table)
{
}

} // namespace standin
