/* The libraries a test plug-in ships beside itself: an outer one that needs an inner one, both found
 * only in the plug-in's own folder (no run path). Built as libtestsib_inner.so (KESTREL_TEST_INNER)
 * and libtestsib_outer.so. */
#define EXPORT __attribute__((visibility("default")))

#ifdef KESTREL_TEST_INNER
EXPORT int TestSiblingInner(void) { return 1; }
#else
int TestSiblingInner(void);
EXPORT int TestSiblingOuter(void) { return TestSiblingInner(); }
#endif
