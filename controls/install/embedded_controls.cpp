// The module files TimeStrip.ocx and MonthGrid.ocx compiled into the program as resources under
// ":/controls/". Linking this library is all a program needs; the resources register themselves.
