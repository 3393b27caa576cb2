#include "standin/scripted_assistant.h"

namespace standin {

void ScriptedAssistant::loadScript(const Json& script)
{
    m_script = script;
}

Json ScriptedAssistant::reply(const Json& request)
{
    return Json::array({{{"role", "assistant"}, {"message", "Hello from the stand-in."}}});
}

} // namespace standin
