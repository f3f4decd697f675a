/*
 * Builds the console from the stored setup and runs it modally until it closes.
 */
#include "gui/SkymontApp.h"

bool CSkymontApp::InitInstance()
{
    CSkymontWindow console(m_setup);
    console.exec();
    return false;
}
