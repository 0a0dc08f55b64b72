// "Upd-listan teko" of the "Piirto" menu: the block length item
// ("UpdPituus: " and 2T), "Sivun Upd" (the page shown) and "Projektin Upd"
// (a range of pages), writing the update lists with editor/updgen. Main
// thread.
#pragma once

class TKovForm1;

// Adds the block length item to the submenu and connects the three items.
void ConnectUpdateListCommands(TKovForm1& form);
