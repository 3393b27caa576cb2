#include "standin/route_table.h"

namespace standin {

void addMessageRoutes(RouteTable& table)
{
}

} // namespace standin
