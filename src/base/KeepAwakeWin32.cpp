// The keep-awake on Windows: the thread's execution state, asked for while the object lives.
#include "base/KeepAwake.h"

#include <windows.h>

#include "base/SystemErrorText.h"

KeepAwake::KeepAwake(const std::string& /*why*/)
{
    // Windows shows no reason for a thread's execution state (only power requests carry one).
    if (::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0)
        m_held = true;
    else
        m_problem = "the system did not take the execution state: " + SystemErrorText(::GetLastError());
}

KeepAwake::~KeepAwake()
{
    if (m_held)
        ::SetThreadExecutionState(ES_CONTINUOUS);
}
