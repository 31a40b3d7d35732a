// A person changed from the console is let in (or refused) by the running service at once,
// with Basic credentials over real loopback HTTP(S), and still after a restart.
#include "tests/server/app/ServiceFixture.h"

#include "server/console/PessoasDiretorio.h"

namespace tallyra::testing {
namespace {

class PessoasServiceTest : public ServiceFixture {
protected:
    int listAs(const tallyra::app::ServerSetup& service, const std::string& user,
               const std::string& password) const {
        auto c = clientOf(service, false);
        c->set_basic_auth(user, password);
        auto res = c->Post("/listarProduto", "termo_busca=&camerabarras=ALFA&pagina=1",
                           "application/x-www-form-urlencoded");
        return res ? res->status : -1;
    }
};

TEST_P(PessoasServiceTest, aChangeTakesEffectWithTheNextRequestAndSurvivesARestart) {
    auto& pessoas = setup->pessoasDoConsole();
    EXPECT_EQ(listAs(*setup, "maria", "segredo-1"), 401);
    pessoas.adicionar("maria", "segredo-1", false, "carla");
    EXPECT_EQ(listAs(*setup, "maria", "segredo-1"), 200);
    pessoas.trocarSenha("maria", "segredo-2", "carla");
    EXPECT_EQ(listAs(*setup, "maria", "segredo-1"), 401);
    EXPECT_EQ(listAs(*setup, "maria", "segredo-2"), 200);
    // The user of the ini taken away is refused at once.
    EXPECT_EQ(listAs(*setup, kUser, kPassword), 200);
    pessoas.remover(kUser, "maria");
    EXPECT_EQ(listAs(*setup, kUser, kPassword), 401);

    // The service started again from the same files keeps the console's changes.
    restartService(serviceSection());
    EXPECT_EQ(listAs(*setup, "maria", "segredo-2"), 200);
    EXPECT_EQ(listAs(*setup, kUser, kPassword), 401);
}

INSTANTIATE_TEST_SUITE_P(Service, PessoasServiceTest, ::testing::ValuesIn(allServiceCases()),
                         serviceCaseName);

} // namespace
} // namespace tallyra::testing
