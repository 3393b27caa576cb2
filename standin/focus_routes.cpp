#include "standin/route_table.h"

namespace standin {

void addFocusRoutes(RouteTable& table)
{
}

} // namespace standin
