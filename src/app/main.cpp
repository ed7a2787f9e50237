// The program's entry: the runtime first, then the application inside one autorelease pool.
#include "app/HeadlessProgram.h"
#include "platform/runtime/Runtime.h"

int main(int argc, char** argv) {
    rt::bootstrap();
    int status;
    {
        rt::AutoreleasePool pool;
        status = app::runProgram(argc, argv);
    }
    return status;
}
