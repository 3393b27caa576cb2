#include "standin/route_table.h"

namespace standin {

void addAccountRoutes(RouteTable& table)
{
}

} // namespace standin
