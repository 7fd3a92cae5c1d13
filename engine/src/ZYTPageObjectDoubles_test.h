// Test doubles of the page objects that the kit does not bring in yet
// (Session and Application), with the names the generated code and the kit
// use. A page module built for a test is compiled with this header forced in
// front (-include), and the test builds the objects it passes to the module
// from the same header; Request, Response and Page are the real ones.
#ifndef ZYT_PAGE_OBJECT_DOUBLES_TEST_H
#define ZYT_PAGE_OBJECT_DOUBLES_TEST_H

class ZYTSession {};
class ZYTApplication {};

#endif  // ZYT_PAGE_OBJECT_DOUBLES_TEST_H
