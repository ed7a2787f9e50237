/*
 * Registers WebViewRecorder as a runtime class named "WebViewRecorder" that adopts the web view
 * delegate protocol, routing its four callbacks to the recorder.
 */
#include "WebTesting.h"

TN_DEFINE_CLASS_NAMED(tn_test::WebViewRecorder, "WebViewRecorder") {
    using namespace UIWebViewDelegate;
    b.adopt(protocol());
    b.method<&tn_test::WebViewRecorder::shouldStart>(webViewShouldStartLoadWithRequestNavigationType);
    b.method<&tn_test::WebViewRecorder::didStart>(webViewDidStartLoad);
    b.method<&tn_test::WebViewRecorder::didFinish>(webViewDidFinishLoad);
    b.method<&tn_test::WebViewRecorder::didFail>(webViewDidFailLoadWithError);
}
