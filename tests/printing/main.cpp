/*
 * Gives the printing tests their entry point through the shared macro.
 */
#include "widgets/GuiTest.h"

R20_GUI_TEST_MAIN()
