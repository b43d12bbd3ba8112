/* Preloaded into a program by a test: runs, in the program named by THREAD_EXIT_ORDER_PROGRAM, the
 * cryptography library's thread-state destructor of an ending Qt network thread only once the
 * library's exit handler has run, an order a loaded machine can choose. Waits are bounded: where the
 * handler never runs, the thread goes on after three seconds, and the handler waits at most one
 * second for such a thread. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void (*Function)(void*);

static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int held;       /* network threads waiting in their destructor */
static int cleanedUp;  /* the library's exit handler has run */
static int released;   /* a held destructor has run */

static Function exitHandler;
static void* exitHandlerArgument;
static Function destructors[8];
static int destructorCount;

static int Active(void)
{
    const char* program = getenv("THREAD_EXIT_ORDER_PROGRAM");
    return program != NULL && strcmp(program, program_invocation_short_name) == 0;
}

static int InCryptoLibrary(const void* function)
{
    Dl_info info;
    return dladdr(function, &info) != 0 && info.dli_fname != NULL && strstr(info.dli_fname, "libcrypto") != NULL;
}

static void WaitFor(const int* flag, int seconds)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    while (!*flag) {
        if (pthread_cond_timedwait(&changed, &mutex, &until) == ETIMEDOUT) {
            return;
        }
    }
}

static void HeldExitHandler(void* unused)
{
    (void)unused;
    pthread_mutex_lock(&mutex);
    WaitFor(&held, 1);
    pthread_mutex_unlock(&mutex);
    exitHandler(exitHandlerArgument);
    pthread_mutex_lock(&mutex);
    cleanedUp = 1;
    pthread_cond_broadcast(&changed);
    WaitFor(&released, 3);
    pthread_mutex_unlock(&mutex);
}

static void HeldDestructor(int index, void* value)
{
    char name[16] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (strncmp(name, "QNetworkAccess", 14) != 0) {
        destructors[index](value);
        return;
    }
    pthread_mutex_lock(&mutex);
    ++held;
    pthread_cond_broadcast(&changed);
    WaitFor(&cleanedUp, 3);
    pthread_mutex_unlock(&mutex);
    destructors[index](value);
    pthread_mutex_lock(&mutex);
    released = 1;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&mutex);
}

#define HELD_DESTRUCTOR(n) \
    static void HeldDestructor##n(void* value) { HeldDestructor(n, value); }
HELD_DESTRUCTOR(0)
HELD_DESTRUCTOR(1)
HELD_DESTRUCTOR(2)
HELD_DESTRUCTOR(3)
HELD_DESTRUCTOR(4)
HELD_DESTRUCTOR(5)
HELD_DESTRUCTOR(6)
HELD_DESTRUCTOR(7)
static const Function heldDestructors[8] = {HeldDestructor0, HeldDestructor1, HeldDestructor2, HeldDestructor3,
                                            HeldDestructor4, HeldDestructor5, HeldDestructor6, HeldDestructor7};

int pthread_key_create(pthread_key_t* key, Function destructor)
{
    int (*next)(pthread_key_t*, Function) = (int (*)(pthread_key_t*, Function))dlsym(RTLD_NEXT, "pthread_key_create");
    if (destructor != NULL && Active() && InCryptoLibrary((const void*)destructor)) {
        pthread_mutex_lock(&mutex);
        const int index = destructorCount < 8 ? destructorCount++ : -1;
        if (index >= 0) {
            destructors[index] = destructor;
            destructor = heldDestructors[index];
        }
        pthread_mutex_unlock(&mutex);
    }
    return next(key, destructor);
}

int __cxa_atexit(Function function, void* argument, void* library)
{
    int (*next)(Function, void*, void*) = (int (*)(Function, void*, void*))dlsym(RTLD_NEXT, "__cxa_atexit");
    if (exitHandler == NULL && Active() && InCryptoLibrary((const void*)function)) {
        exitHandler = function;
        exitHandlerArgument = argument;
        return next(HeldExitHandler, NULL, library);
    }
    return next(function, argument, library);
}
