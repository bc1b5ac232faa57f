#pragma once

// Prints the serial ports the system lists: path, description, manufacturer, USB vendor:product
// and serial number, as a table or as JSON Lines. Returns the exit status (always 0).
int printSerialPorts(bool json);
