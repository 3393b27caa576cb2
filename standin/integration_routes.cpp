#include "standin/route_table.h"

namespace standin {

void addIntegrationRoutes(RouteTable& table)
{
}

} // namespace standin
