// The reports, programs, printing and export commands as the main window
// reaches them: one call connects their menu items, one serves the refresh
// tick's requests (image series, print request word 2009). Main thread.
#pragma once

class TKovForm1;

void ConnectOutputCommands(TKovForm1& form);
// The common end of the refresh tick: the next image of a series, the print
// request, ended programs.
void ServeOutputRequests(TKovForm1& form);
